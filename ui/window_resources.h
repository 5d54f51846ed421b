#pragma once

// Registers the pictures compiled into the windows' library; call once before a window is made.
void loadWindowResources();
