// The zolt program.
#include "shell/ui/ZoltMain.h"

int main(int argc, char** argv) { return ZoltMain(argc, argv); }
