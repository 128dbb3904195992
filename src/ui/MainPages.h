// MainPages: the indices of the main window's pages, in tab order.
#pragma once

enum MainPage : int {
    MirrorSetupPageIndex = 0,
    DriverSetupPageIndex = 1,
    MappingPageIndex = 2,
    SequencePageIndex = 3,
    GeneratorPageIndex = 4,
};
