// The main window (placeholder until the window is written).
#pragma once
