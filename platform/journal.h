// Whether standard error is the stream of the system's journal, which then
// takes a priority at the start of each line ("<3>" an error, "<4>" a warning).
#pragma once

// JOURNAL_STREAM names standard error: its value is the device and inode
// ("DEVICE:INODE", in decimal) of the stream the service manager connected,
// and standard error is still that stream.
bool StandardErrorIsJournal();
