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
 * returned with Free_KVX4Edit. */
typedef struct EditHandle EditHandle;
KVX_API EditHandle* Load_KVX4Edit(const char* path);
KVX_API int Free_KVX4Edit(EditHandle* handle);
KVX_API int Save_KVX4Edit(EditHandle* handle, const char* path);

/* Page editing. A page handle names a page of a loaded document by its
 * index and is freed with Free_Page4Edit before the document's handle. */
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
 * the result over it: 1 when written; 0 when a document does not load or the
 * result cannot be written; -1 when the owners differ. */
KVX_API int Merge_KVX(const char* destination_path, const char* source_path);

#endif
