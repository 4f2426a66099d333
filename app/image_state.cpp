#include "app/image_state.h"

ImageState gImage;
