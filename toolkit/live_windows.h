// The window objects alive in this process. A binding message carries an object address
// that anyone who can post to the window chose (another process too); only the address of
// a live object whose own window it is may be bound.
#pragma once

class LiteWindow;

void addLiveWindow(const LiteWindow* object);
void removeLiveWindow(const LiteWindow* object);
bool isLiveWindow(const LiteWindow* object);
