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

#endif
