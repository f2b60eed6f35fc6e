// Lets a library of folders that have no sources yet still link.
