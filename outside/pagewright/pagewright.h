/* pagewright: the document-writer library the image binder writes through.
 * Pictures are registered as graphic objects (stored as JPEG pictures),
 * placed on pages, and written as one KVX document when the document ends.
 *
 * Call order: KVXWRIT_StartDoc; any number of registrations and pages, each
 * page KVXWRIT_StartPage, KVXWRIT_InputImage calls and KVXWRIT_EndPage (one
 * page open at a time); KVXWRIT_EndDoc, which writes the pages ended so far
 * and releases the document in every case. One thread at a time. */
#ifndef PAGEWRIGHT_H
#define PAGEWRIGHT_H

#include <stdint.h>

#ifdef __cplusplus
#define PAGEWRIGHT_EXTERN extern "C"
#else
#define PAGEWRIGHT_EXTERN
#endif
#define PAGEWRIGHT_API PAGEWRIGHT_EXTERN __attribute__((visibility("default")))

typedef struct KVXWRIT_Document KVXWRIT_Document;
typedef struct KVXWRIT_Page KVXWRIT_Page;

/* A picture as the imaging library loaded it: 24 bits per pixel in the order
 * blue, green, red, rows top-down, bytes_per_line bytes apart. */
typedef struct KVXWRIT_Picture {
  int32_t width;
  int32_t height;
  int32_t bytes_per_line;
  int32_t bits_per_pixel;
  const uint8_t* rows;
} KVXWRIT_Picture;

/* The options record: byte 0 the copy-and-paste permission, byte 1 the HTML
 * export permission, byte 2 the document's reserved byte; the rest unused. */
#define KVXWRIT_OPTIONS_SIZE 520

/* Starts a document written to path (ANSI) when it ends. kind 1 (a plain
 * document) is the only kind; quality 0 (best) to 3 (for the device) sets
 * the pictures' JPEG quality; direction 1 horizontal, 2 vertical writing;
 * resolution 180 or 300 dots per inch; a non-empty name is stored as the
 * document's source name. options may be null (all zero). Null when an
 * argument is out of range or the file's folder cannot be written. */
PAGEWRIGHT_API KVXWRIT_Document* KVXWRIT_StartDoc(const char* name, const char* path, int32_t kind,
                                                  int32_t quality, int32_t direction,
                                                  int32_t resolution, const uint8_t* options);

/* Registers the picture as the next graphic object: its index (from 0), or
 * -1 for a picture that is not 24-bit or larger than 65535 pixels a side. */
PAGEWRIGHT_API int32_t KVXWRIT_RegistGraphicObject(KVXWRIT_Document* document,
                                                   const KVXWRIT_Picture* picture);

/* The same, the picture first scaled to width x height pixels. */
PAGEWRIGHT_API int32_t KVXWRIT_RegistGraphicObjectResize(KVXWRIT_Document* document,
                                                         const KVXWRIT_Picture* picture,
                                                         int32_t width, int32_t height);

/* Starts a page of width x height pixels at dpi (1 to 255) dots per inch.
 * Null when a page is open, the sizes do not fit or 65535 pages exist. */
PAGEWRIGHT_API KVXWRIT_Page* KVXWRIT_StartPage(KVXWRIT_Document* document, int32_t width,
                                               int32_t height, int32_t dpi);

/* Places graphic object `object` with its top-left corner at (x, y) page
 * pixels. Objects are drawn at their own size, one picture pixel to a page
 * pixel: width and height must be the object's. 1, or -1 on failure. */
PAGEWRIGHT_API int32_t KVXWRIT_InputImage(KVXWRIT_Page* page, int32_t x, int32_t y, int32_t width,
                                          int32_t height, int32_t object);

/* Ends the open page of the document: 1, or -1 on failure. */
PAGEWRIGHT_API int32_t KVXWRIT_EndPage(KVXWRIT_Document* document, KVXWRIT_Page* page);

/* Writes the pages ended so far (a page still open is dropped) and releases
 * the document: 1 when the file was written, 0 when there was no page or
 * the write failed (an existing file at the path is then left as it was). */
PAGEWRIGHT_API int32_t KVXWRIT_EndDoc(KVXWRIT_Document* document);

#endif
