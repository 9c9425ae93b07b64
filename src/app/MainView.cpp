#include "app/MainView.h"
