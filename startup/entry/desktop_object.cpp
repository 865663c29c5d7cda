/*
 * Tries the two ids in order; the first that resolves to an object is opened and the process ends,
 * so the second is only a fallback.
 */
#include "startup/entry/desktop_object.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "host/window.h"

void openMouseObjectIfAny() {
    for (PCSZ id : {"<DKSTK_MOUSE>", "<DK_MOUSE>"}) {
        HOBJECT object = WinQueryObject(id);
        if (object == 0)
            continue;
        WinOpenObject(object, 0, TRUE);
        std::fflush(nullptr);
        std::exit(0);
    }
}
