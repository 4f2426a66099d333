// SPDX-License-Identifier: MIT
// The window program's state in one object: the editing session both programs share, and
// what the window adds to it (its panels, the chooser's answer, the dialogs' path buffer,
// the recent files). The names the program's routines use (buff, mp, lbuff, AsusIdx, ...)
// are references into it.
#pragma once

#include <string>
#include <vector>

#include "core/session.h"
#include "engine/engine.h"

struct Editor {
  Editor();
  ferrolune::EditSession session;
  int mainPanel = 0;
  int chooserPanel = 0;
  int chooserAnswer = -1;           // -1 waiting, 0 first, 1 second, -2 cancelled
  char path[kPathBufferSize] = {};  // the path buffer of every file dialog; keeps the last path
  char scratch[256] = {};           // text read from a control
  std::vector<std::string> recent;  // the recent files, newest first
};
extern Editor gEditor;

inline ferrolune::EditSession& Session() { return gEditor.session; }
