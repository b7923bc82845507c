// The pane base lives with the other base views.
#pragma once

#include "ui/appearance/FlippedView.h"
