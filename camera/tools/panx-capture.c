/* panx-capture: opens the Orvanta, captures frames in frame-capture mode and writes PGM images. */
#include "panx.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The device may announce up to 65535 packets of 512 bytes in one status answer. */
#define MAX_FRAME_BYTES (65535u * 512u)

/* Parses the options, opens the camera, activates frame capture and starts it, then polls for one
   frame at a time into a single reused buffer and writes each to its own file before the next
   poll. The exit status is 0 on success or for -h, 1 for a device, memory or file error, and 2 for
   bad arguments. Once opening has been tried, each way out closes the device, either directly or
   through Fail. */
static void Usage(FILE* out) {
    fprintf(out, "Usage: panx-capture [-n frames] [-o prefix] [-W width] [-H height] [-t timeout-ms]\n"
                 "Opens the Orvanta camera, activates frame capture (panx.ini [Paths] \"FC File\"),\n"
                 "captures the frames and writes them as <prefix>NNNN.pgm (8-bit greyscale).\n"
                 "Defaults: 1 frame, prefix \"frame\", 1280 x 1024, 5000 ms per frame.\n");
}

/* Returns 1 so that main can report, close and exit in one statement. It releases only the device;
   a caller that holds the frame buffer frees it first. */
static int Fail(const char* what) {
    char text[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(text);
    fprintf(stderr, "panx-capture: %s failed: %s\n", what, text[0] ? text : "(no error text)");
    /* The library's text names no file; a missing or wrong firmware path is the usual cause. */
    if (strcmp(text, "ERROR: ORVANTA Firmware Download Failed!") == 0)
        fprintf(stderr, "panx-capture: check the firmware file that panx.ini [Paths] \"HEX File\" names "
                        "($XDG_CONFIG_HOME/panx/panx.ini, ~/.config/panx/panx.ini or /etc/panx/panx.ini)\n");
    CloseOrvanta();
    return 1;
}

/* Writes one image; 0 or the errno of what failed. The file is created without following a
 * symbolic link: one planted where an image goes would otherwise have us overwrite its target. */
static int WritePgm(const char* path, const unsigned char* pixels, unsigned width, unsigned height) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    /* On success the stream owns fd and fclose closes it; only when fdopen fails must fd be closed
       here, with errno saved first because close may change it. */
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int error = errno;
        close(fd);
        return error;
    }
    const size_t n = (size_t)width * height;
    int error = 0;
    /* Cleared so that a short write that sets no errno is reported as EIO instead of a stale
       value. */
    errno = 0;
    if (fprintf(f, "P5\n%u %u\n255\n", width, height) < 0 || fwrite(pixels, 1, n, f) != n)
        error = errno ? errno : EIO;
    /* Buffered bytes may reach the disk only now, so a full disk can first show up here. An
       earlier error is kept. */
    if (fclose(f) != 0 && !error)
        error = errno ? errno : EIO;
    return error;
}

static void SleepMs(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

int main(int argc, char** argv) {
    long frames = 1, width = 1280, height = 1024, timeoutMs = 5000;
    const char* prefix = "frame";
    int opt;
    while ((opt = getopt(argc, argv, "n:o:W:H:t:h")) != -1) {
        switch (opt) {
        case 'n':
            frames = strtol(optarg, NULL, 10);
            break;
        case 'o':
            prefix = optarg;
            break;
        case 'W':
            width = strtol(optarg, NULL, 10);
            break;
        case 'H':
            height = strtol(optarg, NULL, 10);
            break;
        case 't':
            timeoutMs = strtol(optarg, NULL, 10);
            break;
        case 'h':
            Usage(stdout);
            return 0;
        default:
            Usage(stderr);
            return 2;
        }
    }
    /* Text without digits parses as 0, which fails here for frames, width and height. The area
       must also fit the buffer of 33553920 bytes: 8192 x 4095 passes, 8192 x 4096 is 512 bytes too
       many. */
    if (optind != argc || frames < 1 || width < 1 || width > 65535 || height < 1 || height > 65535 ||
        (unsigned long)width * (unsigned long)height > MAX_FRAME_BYTES || timeoutMs < 0) {
        Usage(stderr);
        return 2;
    }

    const int opened = OpenOrvanta();
    /* Success is 1 here, whereas the later calls report it as 0. */
    if (opened != 1)
        return Fail(opened == 99 ? "OpenOrvanta (incompatible device)" : "OpenOrvanta");
    char info[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(info);
    printf("%s\n", info);
    if (ActivateFC() != 0)
        return Fail("ActivateFC (panx.ini [Paths] \"FC File\")");
    if (StartFrameCapture(0, 0, 8, 0, (unsigned short)width, (unsigned short)height, 0, 0, 0, 0) != 0)
        return Fail("StartFrameCapture");

    /* Sized for the largest announcement, not width x height, since the device states how much it
       sends. */
    unsigned char* buffer = malloc(MAX_FRAME_BYTES);
    if (!buffer) {
        fprintf(stderr, "panx-capture: out of memory\n");
        CloseOrvanta();
        return 1;
    }
    for (long i = 0; i < frames; ++i) {
        long waited = 0;
        int rc;
        /* 2 means no frame yet, 0 a frame in the buffer, anything else a failure. */
        while ((rc = PollFrameCapture(buffer)) == 2) {
            /* Counts 1 ms sleeps, not clock time, and starts afresh for each frame. With a timeout
               of 0 the first poll without a frame ends the run. */
            if (waited >= timeoutMs) {
                fprintf(stderr, "panx-capture: no frame within %ld ms\n", timeoutMs);
                free(buffer);
                CloseOrvanta();
                return 1;
            }
            SleepMs(1);
            ++waited;
        }
        if (rc != 0) {
            free(buffer);
            return Fail("PollFrameCapture");
        }
        char path[4096];
        /* Numbers start at 0 and are padded to four digits: frame0000.pgm, and later
           frame10000.pgm. */
        snprintf(path, sizeof path, "%s%04ld.pgm", prefix, i);
        const int error = WritePgm(path, buffer, (unsigned)width, (unsigned)height);
        if (error) {
            fprintf(stderr, "panx-capture: cannot write %s: %s\n", path, strerror(error));
            free(buffer);
            CloseOrvanta();
            return 1;
        }
        printf("%s\n", path);
    }
    free(buffer);
    CloseOrvanta();
    return 0;
}
