// Chooses the file names of the project commands (their boxes are answered by MessageBoxAnswers).
#pragma once

#include "support/MessageBoxAnswers.h"
#include "support/ScriptedFileDialogs.h"
