#pragma once

class ContactIndex;
class FileSystem;

// Brings `index` up to date with Data below the working folder, starting from what the user's
// cache kept of it and writing back what changed. Raises what ContactIndex::refresh raises.
void refreshThroughCache(FileSystem &files, ContactIndex &index);
