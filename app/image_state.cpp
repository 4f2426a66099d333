// SPDX-License-Identifier: MIT
#include "app/image_state.h"

ImageState gImage;
