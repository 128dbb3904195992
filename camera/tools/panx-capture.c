/* panx-capture: opens the Orvanta, captures frames in frame-capture mode and writes PGM images. */
#include "panx.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

/* The panx.ini the library reads: $XDG_CONFIG_HOME/panx/panx.ini (~/.config/panx/ without it), then
 * /etc/panx/panx.ini. Fills user with the first path (empty without XDG_CONFIG_HOME and HOME);
 * returns the file found, or NULL. */
static const char* FindSettings(char* user, size_t size) {
    static const char* const systemWide = "/etc/panx/panx.ini";
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    user[0] = '\0';
    if (xdg && *xdg)
        snprintf(user, size, "%s/panx/panx.ini", xdg);
    else if (home && *home)
        snprintf(user, size, "%s/.config/panx/panx.ini", home);
    struct stat st;
    if (user[0] && stat(user, &st) == 0 && S_ISREG(st.st_mode))
        return user;
    if (stat(systemWide, &st) == 0 && S_ISREG(st.st_mode))
        return systemWide;
    return NULL;
}

/* The installed panx-simulated.ini, found from this program's own place (the installed tree may
 * have been moved); its bare name when this program does not run from an installed tree. */
static void FindSimulatedSettings(char* path, size_t size) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    char* slash = n > 0 ? (self[n] = '\0', strrchr(self, '/')) : NULL;
    if (slash) {
        *slash = '\0';
        char candidate[4096 + 64];
        snprintf(candidate, sizeof candidate, "%s/%s/panx/panx-simulated.ini", self, PANX_BIN_TO_DATADIR);
        char resolved[4096];
        if (realpath(candidate, resolved) && strlen(resolved) < size) {
            snprintf(path, size, "%s", resolved);
            return;
        }
    }
    snprintf(path, size, "panx-simulated.ini");
}

/* After a failed open: which settings file was read, and how to try the simulated device. */
static void HintSettings(void) {
    char user[4096], simulated[4096];
    const char* found = FindSettings(user, sizeof user);
    FindSimulatedSettings(simulated, sizeof simulated);
    if (found) {
        fprintf(stderr, "panx-capture: settings read from %s\n", found);
        fprintf(stderr, "panx-capture: to try the simulated device, use the settings of %s there\n",
                simulated);
        return;
    }
    if (!user[0]) {
        fprintf(stderr,
                "panx-capture: no panx.ini found (neither XDG_CONFIG_HOME nor HOME is set, and there is no "
                "/etc/panx/panx.ini), so the library looked for an Orvanta on USB\n");
        fprintf(stderr, "panx-capture: to try the simulated device, copy %s to /etc/panx/panx.ini\n",
                simulated);
        return;
    }
    fprintf(stderr,
            "panx-capture: no panx.ini found (looked for %s and /etc/panx/panx.ini), so the library "
            "looked for an Orvanta on USB\n",
            user);
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", user);
    char* name = strrchr(folder, '/');
    if (name)
        *name = '\0';
    fprintf(stderr, "panx-capture: to try the simulated device: mkdir -p %s && cp %s %s\n", folder, simulated,
            user);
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
    if (optind != argc || frames < 1 || width < 1 || width > 65535 || height < 1 || height > 65535 ||
        (unsigned long)width * (unsigned long)height > MAX_FRAME_BYTES || timeoutMs < 0) {
        Usage(stderr);
        return 2;
    }

    const int opened = OpenOrvanta();
    if (opened != 1) {
        const int status = Fail(opened == 99 ? "OpenOrvanta (incompatible device)" : "OpenOrvanta");
        HintSettings();
        return status;
    }
    char info[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(info);
    printf("%s\n", info);
    if (ActivateFC() != 0)
        return Fail("ActivateFC (panx.ini [Paths] \"FC File\")");
    if (StartFrameCapture(0, 0, 8, 0, (unsigned short)width, (unsigned short)height, 0, 0, 0, 0) != 0)
        return Fail("StartFrameCapture");

    unsigned char* buffer = malloc(MAX_FRAME_BYTES);
    if (!buffer) {
        fprintf(stderr, "panx-capture: out of memory\n");
        CloseOrvanta();
        return 1;
    }
    for (long i = 0; i < frames; ++i) {
        long waited = 0;
        int rc;
        while ((rc = PollFrameCapture(buffer)) == 2) {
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
