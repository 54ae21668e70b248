#pragma once

// A block of memory that the program gives back keeps what it held until something else is written there: the
// texts of an item that widgets, layouts and conversions copied stay readable in the process long after the vault
// was locked. With wiping on, every block is overwritten with zeros when it is freed or moved by realloc.
namespace FreedMemory {

// Turns wiping on for the rest of the process; first thing in main, before anything secret is in memory.
// Under the address sanitizer its allocator fills freed blocks with zeros from the start.
void wipeOnFree();
bool wipesOnFree();

} // namespace FreedMemory
