#pragma once

// The program's entry: splash window, the windows in their order, the event loop.
int runVelmora(int argc, char** argv);
