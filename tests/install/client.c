/* client: a program built only against the installed panx.h and libpanx.so, as a user builds one;
 * captures one frame from the simulated camera and checks its first row. */
#include <panx.h>
#include <stdio.h>
#include <stdlib.h>

enum { Width = 64, Height = 16 };

int main(void) {
    char text[PANX_ERROR_TEXT_SIZE];
    static unsigned char frame[65535 * 512];
    if (OpenOrvanta() != 1 || ActivateFC() != 0 ||
        StartFrameCapture(0, 0, 8, 0, Width, Height, 0, 0, 0, 0) != 0) {
        fprintf(stderr, "%s\n", OrvantaReadError(text));
        CloseOrvanta();
        return 1;
    }
    int rc;
    int polls = 0;
    while ((rc = PollFrameCapture(frame)) == 2 && ++polls < 100000) {
    }
    if (rc != 0) {
        fprintf(stderr, "no frame: %s\n", OrvantaReadError(text));
        CloseOrvanta();
        return 1;
    }
    CloseOrvanta();
    /* The simulated camera's first frame is the ramp (x + y) & 0xFF. */
    for (int x = 0; x < Width; ++x)
        if (frame[x] != (unsigned char)x) {
            fprintf(stderr, "pixel %d is %d\n", x, frame[x]);
            return 1;
        }
    puts("captured");
    return 0;
}
