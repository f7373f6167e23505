// The executable of a program run on the stand-in PC: the launcher with the program's entry record.
#include "pc/dos.h"
#include "pc/frontend/launcher.h"

int main(int argc, char** argv) { return pc::RunLauncher(argc, argv, kProgram); }
