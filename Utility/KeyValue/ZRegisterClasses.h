#pragma once

// Files every ZObject class of the utility library (ZMatrix, ZShortMatrixMN) in the class
// registry, so
// that object files naming them can be read. Programs call it at start-up, before any
// object file is read, and so do tests that read such files; calling it again does
// nothing. Registration is explicit because a static library keeps a class's source
// file only when something refers to it: a record made by a static object in that file
// would be lost with it.
void register_utility_classes();
