/* The plug-in record and entry routine: what the editor hands to every tool of
 * its Tools menu (the built-in tools and those of any library placed beside
 * the program), and what a tool hands back.
 *
 * This header is plain C so that a tool library can be written in C or C++.
 * The fields keep the design's order; pointers have the platform's native
 * size, so the record is not the 540-byte Windows layout but holds the same
 * fields in the same order. Every routine uses the platform's C calling
 * convention.
 *
 * The service routines take and return objects of the editor's stream
 * classes (TStream, TMemoryStream). All modules are built by one toolchain
 * against one C++ run time, so a C++ tool may use them (and must free what it
 * receives with delete); a C tool treats them as opaque handles. Names are
 * NUL-terminated Windows-1252 strings. No service routine lets an exception
 * escape: a failure gives a null result (logged in the editor's debug log).
 */
#ifndef VELL_PLUGIN_TYPES_H
#define VELL_PLUGIN_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
class TStream;
class TMemoryStream;
extern "C" {
#else
typedef struct TStream TStream;
typedef struct TMemoryStream TMemoryStream;
#endif

/* Length of the text part of a length-prefixed string field. */
#define VELL_SHORTSTRING_MAX 255

/* A named stream (a file beside the program, else a resource of a listed
 * library), positioned at 0, or null. The caller frees it. */
typedef TStream* (*TPluginFindStreamProc)(const char* name);
/* A new memory stream with the decoded data of a memory stream of LZS data
 * (header included), or null on failure. The caller frees it. */
typedef TMemoryStream* (*TPluginDecompressProc)(TMemoryStream* source);
/* A new memory stream of LZS data (header and body) of the whole of source,
 * with the compressor chosen in the editor's Compression menu, or null. */
typedef TMemoryStream* (*TPluginCompressProc)(TStream* source);
/* Appends one line to the editor's debug log. */
typedef void (*TPluginLogProc)(const char* line);
/* Nonzero when a named stream exists. */
typedef int (*TPluginStreamExistsProc)(const char* name);
/* The address of the first listed library's export of that name, or null. */
typedef void* (*TPluginFindProcProc)(const char* name);

/* The plug-in record, passed by address to every entry routine. The tool may
 * copy it; it is valid only for the duration of the call. */
typedef struct TPluginData {
    /* The editor's main window (a QWidget*), to parent a tool's windows. */
    void* WindowHandle;
    /* The game folder, ending in "/": one length byte, then up to 255
     * characters (a longer folder is cut to 255). Not NUL-terminated. */
    unsigned char GameFolder[1 + VELL_SHORTSTRING_MAX];
    /* The open document in the same form: empty without a document, a file
     * path, or archive path + "?" + entry name. */
    unsigned char Document[1 + VELL_SHORTSTRING_MAX];
    TPluginFindStreamProc FindStream;
    TPluginDecompressProc Decompress;
    TPluginCompressProc Compress;
    TPluginLogProc Log;
    TPluginStreamExistsProc StreamExists;
    TPluginFindProcProc FindProc;
} TPluginData;

/* Result flags of an entry routine; other bits are ignored. */
enum {
    /* The tool succeeded; without it the editor reports "Plugin failed!". */
    prSuccess = 1,
    /* The editor drops its document (keeping the open archive). */
    prClearDocument = 2
};

/* A tool's entry routine: takes the record's address, returns result flags. */
typedef int32_t (*TPluginEntry)(TPluginData* data);

/* The export every library may offer to add tools: appends (caption, entry
 * routine) lines to the list it is given. The list is the editor's
 * TStringList; the entry routine is the line's object. */
#define VELL_PLUGIN_LIST_EXPORT "Zarni_GetPlugins"

#ifdef __cplusplus
}
#endif

#endif /* VELL_PLUGIN_TYPES_H */
