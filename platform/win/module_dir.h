// Layer-private: the folder LoadLibraryW loads modules from. Not part of the library's
// interface; tests point it at their doubles or at an empty folder.
#pragma once

// A folder to load from, or null for the default: the folder holding libpxplatform.
void SetModuleDirectory(const char *folder);
// The folder in use, without a trailing "/".
const char *GetModuleDirectory(void);
