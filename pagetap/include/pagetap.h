/* The page capture library: the exit calls of the virtual printer's driver.
 * The driver calls them in this order for one job: startDocExit; for each
 * page startPageExit, then for each band the writeTextOutData calls of the
 * text drawn in it followed by the band's endPageExit (more_bands 0 on the
 * last band), and writeGraphData once; finally endDocExit.
 * Every call returns 1 for success and 0 for failure. */
#ifndef PAGETAP_H
#define PAGETAP_H

#include <stdint.h>

#ifdef __cplusplus
#define PAGETAP_EXTERN extern "C"
#else
#include <uchar.h>
#define PAGETAP_EXTERN
#endif
#define PAGETAP_API PAGETAP_EXTERN __attribute__((visibility("default")))

/* Band formats of the driver interface that pagetap writes. */
#define PAGETAP_FORMAT_1BPP 1  /* 1 bit per pixel, most significant bit first */
#define PAGETAP_FORMAT_24BPP 5 /* red, green, blue bytes */

/* Number of bytes of the ownership grid handed to writeGraphData. */
#define PAGETAP_GRID_BYTES 2000000

PAGETAP_API int32_t startDocExit(const char16_t* doc_name, int32_t value);
PAGETAP_API int32_t startPageExit(void);
PAGETAP_API int32_t makePageTxtFile(void);
/* colour: red in the low byte, then green, blue. count_word: low 15 bits the
 * number of characters, bit 15 set when the codes are glyph indices. boxes:
 * x, y, width, height per character; moved into page coordinates in place
 * for text of a page's later bands. */
PAGETAP_API int32_t writeTextOutData(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     uint32_t colour, int32_t style, int32_t glyph_source,
                                     const char* face_name, const uint16_t* codes,
                                     uint32_t count_word, int32_t* boxes);
PAGETAP_API int32_t writeGraphData(const uint8_t* grid);
/* bits: rows of the band, each padded to a multiple of 4 bytes. The three
 * reserved arguments are not used. */
PAGETAP_API int32_t endPageExit(const void* bits, uint32_t rows, uint32_t width, uint32_t format,
                                intptr_t reserved1, intptr_t reserved2, intptr_t reserved3,
                                int32_t more_bands);
PAGETAP_API int32_t endDocExit(void);

#endif
