/* dlopen_client: loads libpanx.so at run time and drives the simulated camera through its C API. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Drives the shared library as an outside C program would, with nothing linked against it. A
   temporary panx.ini selects the simulated backend before the library is opened, then every entry
   point is looked up by name and called through a typed pointer. One session opens the device,
   captures and checks a frame, switches to quad detection and closes. Each step depends on the one
   before, so CHECK ends the process with status 1 at the first failure. Its message arguments are
   evaluated only on failure, so a passing step doesn't call readError from its message. */
#define CHECK(cond, ...)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "dlopen_client: line %d: ", __LINE__);                                           \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fprintf(stderr, "\n");                                                                           \
            exit(1);                                                                                         \
        }                                                                                                    \
    } while (0)

/* Set once by dlopen in main; Symbol must not be called before that. */
static void* Library;

static void* Symbol(const char* name) {
    void* p = dlsym(Library, name);
    CHECK(p != NULL, "missing export %s", name);
    return p;
}

/* These types must match the exported signatures by hand: dlsym returns a plain pointer, so the
   compiler can't notice a mismatch. */
typedef int (*VoidFn)(void);
typedef void (*CloseFn)(void);
typedef char* (*ReadErrorFn)(char*);
typedef int (*StartFcFn)(unsigned int, int, unsigned char, unsigned char, unsigned short, unsigned short, int,
                         int, unsigned int, unsigned short);
typedef int (*BufferFn)(unsigned char*);
typedef int (*StartQdFn)(unsigned int, int);

int main(int argc, char** argv) {
    CHECK(argc == 3, "usage: dlopen_client <libpanx.so> <simulator files folder>");
    /* A writable array, because mkdtemp replaces the XXXXXX in place. */
    char dir[] = "/tmp/panx-dlopen-XXXXXX";
    CHECK(mkdtemp(dir) != NULL, "mkdtemp");
    char path[4096];
    snprintf(path, sizeof path, "%s/panx", dir);
    CHECK(mkdir(path, 0700) == 0, "mkdir %s", path);
    snprintf(path, sizeof path, "%s/panx/panx.ini", dir);
    FILE* ini = fopen(path, "w");
    CHECK(ini != NULL, "cannot write %s", path);
    fprintf(ini,
            "[Kit]\nBackend=simulated\nSettleMs=0\n[Paths]\nHEX File=%s/orvanta-sim.hex\nFC File=%s/fc.cfg\n"
            "QD File=%s/qd.cfg\n",
            argv[2], argv[2], argv[2]);
    fclose(ini);
    /* Must come before the first library call, so that the configuration is looked for under the
       temporary folder. */
    setenv("XDG_CONFIG_HOME", dir, 1);

    /* RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
       keeps the library's symbols out of the global scope. */
    Library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    CHECK(Library != NULL, "dlopen: %s", dlerror());
    CHECK(dlsym(Library, "_ZN11PanxLibrary8InstanceEv") == NULL, "internal symbols must stay hidden");

    VoidFn open = (VoidFn)Symbol("OpenOrvanta");
    /* Hides the close of unistd.h for the rest of main. */
    CloseFn close = (CloseFn)Symbol("CloseOrvanta");
    ReadErrorFn readError = (ReadErrorFn)Symbol("OrvantaReadError");
    VoidFn activateFc = (VoidFn)Symbol("ActivateFC");
    VoidFn activateQd = (VoidFn)Symbol("ActivateQD");
    StartFcFn startFc = (StartFcFn)Symbol("StartFrameCapture");
    BufferFn poll = (BufferFn)Symbol("PollFrameCapture");
    StartQdFn startQd = (StartQdFn)Symbol("StartQuadDetect");
    BufferFn getQd = (BufferFn)Symbol("GetQuadDetectData");
    VoidFn stopQd = (VoidFn)Symbol("StopQuadDetect");

    char text[256];
    CHECK(open() == 1, "OpenOrvanta: %s", readError(text));
    CHECK(strcmp(readError(text), "ORVANTA Device Attach Vendor ID 1388 Product ID 1") == 0,
          "attach text: %s", text);
    CHECK(activateFc() == 0, "ActivateFC: %s", readError(text));
    CHECK(startFc(0, 0, 8, 0, 64, 8, 0, 0, 0, 0) == 0, "StartFrameCapture: %s", readError(text));
    /* Static because 65535 * 512 = 33553920 bytes would not fit on a usual stack. */
    static unsigned char frame[65535u * 512u];
    /* Starting at 2 enters the loop; polling repeats while 2 comes back, ten times at most. */
    int rc = 2;
    for (int i = 0; i < 10 && rc == 2; ++i)
        rc = poll(frame);
    CHECK(rc == 0, "PollFrameCapture %d: %s", rc, readError(text));
    /* Rows are packed 64 bytes apart: pixel 3,2 is byte 131 and must be 5. */
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            CHECK(frame[y * 64 + x] == (unsigned char)(x + y), "pixel %d,%d = %d", x, y, frame[y * 64 + x]);

    CHECK(activateQd() == 0, "ActivateQD: %s", readError(text));
    CHECK(startQd(0x01020304, 1) == 0, "StartQuadDetect: %s", readError(text));
    unsigned char packet[512];
    /* The && keeps the uninitialised packet from being read when the call fails. */
    CHECK(getQd(packet) == 0 && packet[0] == 0xA5, "GetQuadDetectData: %s", readError(text));
    CHECK(stopQd() == 255, "StopQuadDetect: %s", readError(text));
    close();
    /* A second close must be harmless. */
    close();
    CHECK(dlclose(Library) == 0, "dlclose");

    /* path still names panx.ini; rmdir needs empty folders, so removal goes from the inside out. */
    remove(path);
    snprintf(path, sizeof path, "%s/panx", dir);
    rmdir(path);
    rmdir(dir);
    printf("dlopen_client: ok\n");
    return 0;
}
