// A copy of the program for start-up tests and measurements: messages go to standard error and,
// on request, it reports its first paint and quits.
//   --quit-when-painted   quit once the main window has painted
//   --report-startup      print "first paint after N ms" (from the entry point) and the wall clock
#include "platform/Notices.h"
#include "ui/shell/ZoltMain.h"

#include <cstring>

int main(int argc, char** argv) {
    StderrNotices notices;
    ZoltMainOptions options;
    options.MessageSink = &notices;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-when-painted") == 0)
            options.QuitWhenPainted = true;
        if (std::strcmp(argv[i], "--report-startup") == 0)
            options.ReportStartupTime = true;
    }
    return ZoltMain(argc, argv, options);
}
