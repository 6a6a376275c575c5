#pragma once
#include "engine/ini_file.h"
