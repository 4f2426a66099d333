// SPDX-License-Identifier: MIT
// The Linux entry point: reads the arguments, starts the engine and hands over to WinMain
// with the file to open, if one was named. The exit status is WinMain's result (255 for a
// failed start), or 2 for arguments it does not take.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <string>

#include "app/document.h"
#include "app/panel_map.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Edit the settings stored in NVIDIA video BIOS images."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("A BIOS image to open, as Open BIOS file does."),
                               QStringLiteral("[FILE]"));
  // Parsed before the window system starts, so that --help and --version need no display.
  const bool parsed = parser.parse(arguments);
  // --help-all, which --help lists, is help too: it never starts the window.
  if (parsed && (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")) || parser.isSet(version))) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ferrolune"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProgramVersion()));
    parser.process(app);  // prints and exits with 0
  }
  if (!parsed || parser.positionalArguments().size() > 1) {
    const QString why = parsed ? QStringLiteral("one file at most") : parser.errorText();
    std::fprintf(stderr, "ferrolune: %s (see ferrolune --help)\n", why.toLocal8Bit().constData());
    return 2;
  }
  std::string file;
  if (!parser.positionalArguments().isEmpty())
    file = QFile::encodeName(parser.positionalArguments().first()).toStdString();

  if (InitCVIRTEEx(nullptr, nullptr, nullptr) == 0) return -1;
  // Tied to its desktop entry, so docks and Alt+Tab show the program's own name and icon.
  TieToDesktopEntry();
  int result = WinMain(nullptr, nullptr, file.empty() ? nullptr : file.data(), 1);
  CloseCVIRTE();
  return result;
}
