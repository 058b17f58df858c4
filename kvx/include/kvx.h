/* The KVX document library: every export, C ABI.
 * Strings are char* in the system code page; results are integers, 1 for
 * success and 0 for failure unless stated otherwise. */
#ifndef KVX_H
#define KVX_H

#include <stdint.h>

#ifdef __cplusplus
#define KVX_EXTERN extern "C"
#else
#define KVX_EXTERN
#endif
#define KVX_API KVX_EXTERN __attribute__((visibility("default")))

/* Document probes and integrity test. */
KVX_API int Get_KVX_Version(const char* path);
KVX_API uint32_t Get_KVX_PageNum(int ignored, const char* path, int32_t offset);
KVX_API int Checking_Virus(int ignored, const char* path);

/* Self-viewing documents: a viewer program in front of the document. */
KVX_API int ADD_Exe_Code_PPC(const char* document_path, const char* output_path);
KVX_API int ADD_Exe_Code_CE(const char* document_path, const char* output_path);
KVX_API int ADD_Exe_Code_ZEB(const char* document_path, const char* output_path);
KVX_API int ADD_Exe_Code_EBOOK(const char* document_path, const char* output_path);
KVX_API int Remove_EXE_Code(const char* path, const char* output_path);

/* HTML wrapper. The head buffer of HTM_TO_KVX receives at most 254 bytes. */
KVX_API int KVX_To_HTM(int ignored, const char* document_path, const char* page_path,
                       const char* object_line);
KVX_API int HTM_TO_KVX(const char* page_path, const char* output_path, char* head_buffer);

/* Editing: a whole document in memory. The handle stays kvx's; it is
 * returned with Free_KVX4Edit (1, also for null; 0 for a handle returned
 * before). */
typedef struct EditHandle EditHandle;
KVX_API EditHandle* Load_KVX4Edit(const char* path);
KVX_API int Free_KVX4Edit(EditHandle* handle);
KVX_API int Save_KVX4Edit(EditHandle* handle, const char* path);
/* The device format of a loaded document (format 1: versions 2.8 and 2.9). */
KVX_API int Save_KVX4WIPI(EditHandle* handle, const char* path, int format);

/* The linked document: one per process. Open_KVX_Link gives the page count,
 * -1 when a document is already linked and 0 on failure; Save_KVX and
 * Free_KVX_Link give -1 when nothing is linked. */
KVX_API int Open_KVX_Link(const char* path);
KVX_API int Save_KVX(const char* path);
KVX_API int Free_KVX_Link(void);

/* Features of the linked document. */
KVX_API int ADD_HyperText(int32_t ignored, uint16_t page, uint16_t x1, uint16_t y1, uint16_t x2,
                          uint16_t y2, uint16_t target_page, const char* text);
KVX_API int Get_HyperText_Num(void);
KVX_API int Get_HyperText(int index, char* buffer);
KVX_API int Remove_Hyper_Text(void);
KVX_API int Put_BookMark(const char* text_path);
KVX_API int Get_BookMark_Link(const char* output_path);
KVX_API int Clear_BookMark(void);
KVX_API int Add_File(int32_t value, const char* path);
KVX_API int Get_Add_File_Num(void);
KVX_API int Get_Add_File_Name(int index, char* buffer); /* 100 bytes */
KVX_API int Delete_File(int index);
KVX_API int Set_Range_BlackMarking(uint16_t page, uint16_t x1, uint16_t y1, uint16_t x2,
                                   uint16_t y2);
KVX_API int IS_Range_BlackMarking(void);
KVX_API int Get_Range_BlackMarking(int index, char* buffer);
KVX_API int Clear_Range_BlackMarking(void);
KVX_API int Q4MKVXEdit_SetWaterMark(int kind, const char* text, int32_t value);
KVX_API int Q4MKVXEdit_DeleteWarterMark(void);

/* One call on a document file, rewritten in place. */
KVX_API int Add_WaterMark(const char* path, const char* text, int kind, int32_t value);
KVX_API int Add_Page_BlackMarking(const char* path, int count, const char* page_bytes);
KVX_API int Set_Printing_Barcode(const char* path, const char* tiff_path, int32_t value);

/* The word a password is stored as (open, admin and range passwords, and
 * the spool writer's admin password word): 0 only for a null or empty
 * password, which means no password. */
KVX_API uint32_t Get_KVX_PasswordHash(const char* password);

/* Passwords and permissions of the linked document. */
KVX_API int IS_PASSWORD(void);
KVX_API int Check_Password(const char* password);
KVX_API int Q4MKVXEdit_SetOpenPassword(const char* password);
KVX_API int Q4MKVXEdit_HasAdminPassword(void);
KVX_API int Q4MKVXEdit_CheckAdminPassword(const char* password);
KVX_API int Q4MKVXEdit_SetAdminPassword(const char* password);
KVX_API int Range_BlackMarking_Set_Password(uint32_t hash);
KVX_API int Range_BlackMarking_Check_Password(const char* password);
KVX_API int Q4MKVXEdit_GetPermissionCopyPaste(void);
KVX_API int Q4MKVXEdit_SetPermissionCopyPaste(uint8_t value);
KVX_API int Q4MKVXEdit_GetPremissionHTM(void);
KVX_API int Q4MKVXEdit_SetPermissionHTM(uint8_t value);
KVX_API int Q4MKVXEdit_GetPermissionEdit(void);
KVX_API int Q4MKVXEdit_SetPermissionEdit(int32_t value);

/* Page-slot reading: ten documents open at once in slots 0 to 9 that the
 * caller numbers. Open_KVX gives the page count (0 on failure; for the
 * handheld versions the device engine's result, negative on failure). While
 * a handheld document is open, Close_KVX and Get_Page_Size serve it whatever
 * slot they get. Bitmaps are pointer-sized handles. */
KVX_API int Open_KVX(uint32_t slot, const char* path, int32_t ignored);
KVX_API int Close_KVX(uint32_t slot);
KVX_API int Get_Page_Size(uint32_t slot, int32_t page, int32_t* width, int32_t* height);
KVX_API int Free_Hbitmap(uint32_t ignored_slot, void* bitmap);
KVX_API int Admit_Copy_Paste(uint32_t slot);
KVX_API int Has_Ownerinfo(uint32_t slot);

/* Page editing. A page handle names a page of a loaded document by its
 * index and is freed with Free_Page4Edit before the document's handle (0 for
 * null and for a handle freed before). Delete_Page4Edit keeps a document's
 * last page (0). */
typedef struct EditPageHandle EditPageHandle;
KVX_API EditPageHandle* Get_Page4Edit(EditHandle* handle, int32_t index);
KVX_API int Free_Page4Edit(EditPageHandle* page);
KVX_API int Check_Owner4Edit(EditHandle* first, EditHandle* second);
KVX_API int Get_PageCount4Edit(EditHandle* handle);
KVX_API int Add_Page4Edit(EditHandle* target, EditPageHandle* page);
KVX_API int Insert_Page4Edit(EditHandle* target, int32_t index, EditPageHandle* page);
KVX_API int Move_Page4Edit(EditHandle* handle, int32_t from, int32_t to);
KVX_API int Delete_Page4Edit(EditHandle* handle, int32_t index);

/* QtiData as AddQti_KVX4Edit takes it: `count` first and second entries. The
 * unused words are not read. */
typedef struct QtiRect {
  uint16_t x1, y1, x2, y2;
} QtiRect;
typedef struct QtiFirstEntry {
  uint8_t type;
  uint32_t value;
  QtiRect rect;
  uint8_t rect_count;
  const QtiRect* rects;
  uint32_t unused[3];
} QtiFirstEntry;
typedef struct QtiSecondEntry {
  uint16_t value;
  uint32_t value2;
  QtiRect rect;
  uint32_t unused[3];
} QtiSecondEntry;
typedef struct QtiRecordSet {
  uint32_t count;
  const QtiFirstEntry* first;
  const QtiSecondEntry* second;
} QtiRecordSet;
/* 1; 0 for a null argument; -1 when memory runs out. */
KVX_API int AddQti_KVX4Edit(EditHandle* handle, const QtiRecordSet* records);

/* Named metadata items of a loaded document. Counts and sizes; 0 for a bad
 * argument, -1 when memory runs out, -2 for a name that exists (add) or does
 * not (the others). */
KVX_API int AddMetaData_KVX4Edit(EditHandle* handle, const char* name, const void* data,
                                 int32_t size);
KVX_API int DeleteMetaData_KVX4Edit(EditHandle* handle, const char* name);
KVX_API int GetMetaCount_KVX4Edit(EditHandle* handle);
KVX_API int GetMetaDataSize_KVX4Edit(EditHandle* handle, const char* name);
KVX_API int GetMetaData_KVX4Edit(EditHandle* handle, const char* name, void* buffer);

/* Appends every page of the source document to the destination and writes
 * the result over it: 1 when written; 0 when a document does not load, a
 * page cannot be appended or the result cannot be written (the destination
 * stays as it was); -1 when the owners differ. */
KVX_API int Merge_KVX(const char* destination_path, const char* source_path);

/* Text of a slot's page inside a rectangle (points), for copy and paste:
 * the buffer takes 5000 bytes, the text at most 4999 and its zero. 1, also
 * with an empty text where the region may not be read; 0 for a slot that is
 * not open or a page outside the document. */
KVX_API int Get_Range_Text(uint32_t slot, int32_t page, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2, char* text);

/* Table of contents: headings found in the document's text become its
 * bookmark text; the document (plain, self-viewing ".exe" or HTML page) is
 * rewritten in place; a document in which no heading is found keeps its
 * bookmarks. It reads the document in a reader slot of the library's own,
 * so the callers' slots stay as they are. */
KVX_API int Set_Auto_Bookmark(const char* path);

/* Page rendering. Save_File writes a page of a slot's document as a JPEG
 * file at a zoom in percent (3 to 300; at 100 one pixel covers one point);
 * mode 1 renders fast, mark_flag 1 paints the page's black-marked boxes.
 * 1, or 0 for a slot without a document, a page beyond it, a page of no
 * width or height or too large to render, or a JPEG file not written.
 * While a handheld document is open it renders that one whatever the slot.
 * Get_Hbitmap4Print renders a page into a 24-bit bottom-up bitmap at a zoom
 * of about min(size_x, size_y) x 100 / page dpi; the caller releases it with
 * Free_Hbitmap. Null when no bitmap can be made. */
KVX_API uint32_t Save_File(uint32_t slot, const char* jpeg_path, int32_t page, int32_t zoom,
                           uint32_t mark_flag, uint32_t mode);
KVX_API void* Get_Hbitmap4Print(uint32_t slot, int32_t page, void* device_context, int32_t size_x,
                                int32_t size_y);

/* Spool writer: the pages of a spool folder into one document. A first-page
 * flag of 1 starts a document; Write_KVX writes and ends it (1 written, 2
 * written as output type 2 after type 5, 0 not written). The attached-file
 * paths are `attached_count` fields of 255 bytes; the owner block is 32
 * words; the text fields may be null. */
KVX_API int Convert_KVX_File(const char* folder, int32_t page_index, int32_t page_count,
                             int32_t output_type, int32_t quality, int32_t first_page,
                             uint32_t open_password, int32_t writing_direction);
KVX_API int Write_KVX(const char* destination, uint8_t copy_paste, uint8_t reserved,
                      const char* object_line, const char* watermark_text,
                      uint32_t watermark_value, int32_t watermark_kind, int32_t html_permission,
                      int32_t attached_count, uint32_t attached_word, const char* attached_paths,
                      uint8_t byte11, const uint32_t* owner_block, const char* text1,
                      const char* text2, const char* text3);
/* Option values for the next Write_KVX. A banner is three 256-byte fields in
 * a row: text, link, image-file path. */
KVX_API int Q4MKVXWrite_SetAdminPassWord(uint32_t word);
KVX_API int Q4MKVXWrite_AddUserBanner(const char* banner);
KVX_API int Q4MKVXWrite_SetSourceFileName(const char* name);
KVX_API int Q4MKVXWrite_SetPermissionEdit(int32_t value);

/* Pictures: a multi-page TIFF file into a spool folder (the number of pages
 * written, 0 on failure; message 0x40F to the window after each page), and one
 * TIFF or JPEG picture as a page with optional hidden text and table of
 * contents. Page index 0 starts a document and each further picture takes the
 * next index; any other index is refused with 0. */
KVX_API int Make_Spool_Folder(intptr_t window, const char* folder, const char* tiff_path);
KVX_API int Convert_Hidden_Text_Tif(const char* picture_path, const char* hidden_text_path,
                                    const char* toc_path, int32_t page_index, int32_t page_count);
KVX_API int Convert_Hidden_Text_Tif2(const char* picture_path, const char* hidden_text_path,
                                     const char* toc_path, int32_t page_index, int32_t page_count,
                                     int32_t picture_dpi);

#endif
