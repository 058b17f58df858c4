/* The printer setup library: installs and removes the virtual printer's port
 * and port monitor and answers the setup program's questions. C ABI; strings
 * are char* in the system code page. */
#ifndef PORTAID_H
#define PORTAID_H

#ifdef __cplusplus
#define PORTAID_EXTERN extern "C"
#else
#define PORTAID_EXTERN
#endif
#define PORTAID_API PORTAID_EXTERN __attribute__((visibility("default")))

/* 1 when the port was added to the monitor "KVX Port" (installed first when
 * missing), else 0. */
PORTAID_API int AddKvxPort(const char* port_name);
/* 1 when a word processor, spreadsheet or presentation program of the office
 * suite runs, 0 when none does, -1 when no process snapshot can be taken. */
PORTAID_API int CheckOfficeRunning(void);
/* Deletes the printers of that name, the port (and the monitor when no port
 * of it remains) and the driver files. 1, or 0 when the printers cannot be
 * listed or one of them cannot be deleted. */
PORTAID_API int DeleteDriver(const char* printer_name, const char* port_name,
                             const char* driver_file1, const char* driver_file2,
                             const char* driver_file3, const char* system_file);
/* 1 to 6 for the registered word processor versions 7 to 12, 0 for another
 * version, -1 when none is registered. */
PORTAID_API int GetOfficeVersion(void);
/* The LocalLow folder into buffer (at least 260 bytes); null when it is not
 * available. */
PORTAID_API char* GetVistaLocalLowPath(char* buffer);
/* 1 when a local or connected printer has that name (case ignored). */
PORTAID_API int IsExistPrinter(const char* printer_name);
/* Tells the shell that file associations changed. */
PORTAID_API void SHChangeNotifyUpdateIcon(void);
/* Number of products under the family's shared update key, 0 without it. */
PORTAID_API int UpdateSupportProductCount(void);

#endif
