/* panx.h: the C interface of libpanx, the Orvanta camera library. */
#pragma once

/*
 * Every function runs on the calling thread and blocks until its USB transfers end. The library
 * holds one device connection and one 256-byte error text for the whole process; call it from one
 * thread at a time.
 *
 * Result codes differ per function (as listed below), drawn from:
 *   0, 1, 2   success, failure or "no data", depending on the function
 *   99        OpenOrvanta only: the device's interface does not have 4 endpoints
 *   255       the stop functions that wait for the device's acknowledgement: stopped
 * After any failure, OrvantaReadError gives the reason. Kit statuses in those texts are
 * hexadecimal; see PANX_KIT_* below.
 *
 * Settings come from panx.ini ($XDG_CONFIG_HOME/panx/panx.ini, by default ~/.config/panx/panx.ini,
 * then /etc/panx/panx.ini): [Paths] names the firmware and configuration files, [Kit] chooses the
 * USB backend (libusb or simulated).
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the error text, terminator included. */
#define PANX_ERROR_TEXT_SIZE 256

/* Kit statuses that appear in the error texts (hexadecimal). A libusb error code e becomes
 * PANX_KIT_LIBUSB_BASE + (-e), e.g. a time-out (LIBUSB_ERROR_TIMEOUT, -7) reads 20000007. */
#define PANX_KIT_SUCCESS 0x00000000u
#define PANX_KIT_LIBUSB_BASE 0x20000000u
#define PANX_KIT_IO 0x20000001u
#define PANX_KIT_INVALID_PARAMETER 0x20000002u
#define PANX_KIT_ACCESS 0x20000003u
#define PANX_KIT_NO_DEVICE 0x20000004u /* the device went away */
#define PANX_KIT_NOT_FOUND 0x20000005u /* no such endpoint or interface */
#define PANX_KIT_BUSY 0x20000006u
#define PANX_KIT_TIMEOUT 0x20000007u
#define PANX_KIT_OVERFLOW 0x20000008u
#define PANX_KIT_STALL 0x20000009u /* the device refused the request */
#define PANX_KIT_NO_MEMORY 0x2000000Bu
#define PANX_KIT_NOT_SUPPORTED 0x2000000Cu
#define PANX_KIT_OTHER 0x20000063u            /* any other failure, e.g. the device refused a pipe reset */
#define PANX_KIT_DEVICE_NOT_FOUND 0x20000100u /* no device is open */
#define PANX_KIT_WAIT_TIMEOUT 0x00000102u     /* the attach wait ended without a device */

/* --- Connection --------------------------------------------------------------------------- */

/* Opens the device: attaches, downloads the firmware ("HEX File"), re-attaches and resets the
 * pipes. 1 opened; 0 failed; 99 wrong endpoint count. Afterwards the error text holds the attach
 * message ("ORVANTA Device Attach Vendor ID 1388 Product ID 1"). */
int OpenOrvanta(void);
/* Closes the connection; harmless when nothing is open. */
void CloseOrvanta(void);
/* Copies the error text (at most 256 bytes with its terminator) into destination, clears it and
 * returns destination. */
char* OrvantaReadError(char* destination);
/* 0 ok (*out = interface protocol code); 1 failed (the connection is closed). */
int GetUSBType(int* out);
/* 1 ok (*out = endpoint count of the active interface); 0 failed (the connection is closed). */
int GetEndPontValue(unsigned char* out);

/* --- Activation: stream a configuration file into the device. 0 ok; 1 failed. ------------ */

int ActivateFC(void);     /* [Paths] "FC File" */
int ActivateQD(void);     /* "QD File" */
int ActivateFPD(void);    /* "FPD File" */
int ActivateROI(void);    /* "ROI File" */
int ActivateROI256(void); /* "orvantaROI256.enc" (256 and 128 modes) */
int ActivateLS(void);     /* "LS File" */
int ActivateRS170(void);  /* "RS170 File" */
int ActivateSRAM(void);   /* "TEST File" */
/* Any [Paths] value name. */
int ActivateGeneric(const char* valueName);

/* --- Acquisition. Start functions: 0 started; 1 otherwise. -------------------------------- */

int StartFrameCapture(unsigned int p1, int p2, unsigned char p3, unsigned char p4, unsigned short p5,
                      unsigned short p6, int p7, int p8, unsigned int p9, unsigned short p10);
/* 2 no frame ready; 0 frame read into buffer (512 x the announced packet count bytes, up to
 * 65535 x 512); 1 failed. On the simulated device with a bench image (panx.ini [Bench] Image=psf or
 * shack-hartmann), the first frame that shows the flat wavefront for want of a usable bench file
 * leaves the reason in the error text ("ORVANTA Simulated Bench Shows The Flat Wavefront: The
 * bench file PATH ..."); it comes again only after a frame used the file or for another reason. */
int PollFrameCapture(unsigned char* buffer);

int StartQuadDetect(unsigned int p1, int p2);
/* 255 stopped; 1 failed. */
int StopQuadDetect(void);
/* 2 no data; 0 buffer (512 bytes) holds a data packet; 1 failed. */
int GetQuadDetectData(unsigned char* buffer);

int StartFPD(unsigned int p1, int p2, unsigned short p3, unsigned char p4, unsigned short p5, int p6);
/* 0 sent; 1 failed. */
int StopFPD(void);
/* 2 no data; 0 buffer (512 bytes) holds a data packet; 1 failed. */
int GetFPDData(unsigned char* buffer);

/* Sends a mask of 1,310,720 bytes (2560 packets of 512). 0 sent; 1 failed. */
int LoadROIMask(const unsigned char* mask);
int StartROI(unsigned int p1, int p2);
/* 255 stopped; 1 failed. */
int StopROI(void);
/* 2 no data; 0 buffer (512 bytes) holds a data packet; 1 failed. */
int GetROIData(unsigned char* buffer);

/* Sends n packets of 512 bytes from mask. 0 sent; 1 failed. */
int LoadROIMask_256(const unsigned char* mask, unsigned short n);
int StartROI_256(unsigned int p1, unsigned char p2, unsigned short p3, unsigned short p4, unsigned short p5,
                 unsigned short p6);
/* Drains n x 1024-byte reads until the device acknowledges. 255 stopped; 1 failed. */
int StopROI_256(unsigned short n);
/* Reads n x 1024 bytes into buffer. 2 no data; 0 data; 1 failed. */
int GetROIData_256(unsigned char* buffer, unsigned short n);

int LoadROIMask_128(const unsigned char* mask, unsigned short n);
int StartROI_128(unsigned int p1, unsigned char p2, unsigned short p3, unsigned short p4, unsigned short p5,
                 unsigned short p6);
/* Drains up to 100 reads of n x 512 bytes. 255 stopped; 1 no acknowledgement or failed. */
int StopROI_128(unsigned short n);
/* Reads n x 512 bytes into buffer. 0 read; 1 failed. */
int GetROIData_128(unsigned char* buffer, unsigned short n);

/* 0 when the device answers started or refused (both count); 1 otherwise. */
int StartRS170(unsigned short p1, int p2, unsigned short p3, unsigned char p4);

int StartLS(unsigned int p1, int p2, unsigned short p3, int p4, int p5, unsigned short p6, unsigned short p7);
/* 0 sent; 1 failed. */
int StopLS(void);
/* 2 no data; 0 buffer (5120 bytes) filled and *value set; 1 failed. */
int GetLSData(unsigned char* buffer, unsigned short* value);

/* SRAM and camera self-test (after ActivateSRAM). 0 passed; 1 failed or not run; 2 transfer
 * failure. The argument is unused. */
int StartSRAM(int unused);

#ifdef __cplusplus
}
#endif
