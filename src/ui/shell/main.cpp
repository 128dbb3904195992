// The zolt program.
#include "ui/shell/ZoltMain.h"

int main(int argc, char** argv) {
    return ZoltMain(argc, argv);
}
