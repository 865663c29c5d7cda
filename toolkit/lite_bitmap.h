// An off-screen picture: a bitmap selected into a memory presentation space of
// its own, into which screen contents can be copied and from which they can be
// copied back out. Made, used and destroyed by one thread, with that thread's
// anchor block.
#pragma once

#include "host/types.h"

// Owns the memory device context and its presentation space, from construction
// to destruction; the presentation space goes first.
class LiteBitmapResource {
  public:
    LiteBitmapResource();
    ~LiteBitmapResource();
    LiteBitmapResource(const LiteBitmapResource&) = delete;
    LiteBitmapResource& operator=(const LiteBitmapResource&) = delete;

    HPS hps = 0;
    HDC hdc = 0;
};

class LiteBitmap : public LiteBitmapResource {
  public:
    // bitsPerPel 0 takes the display's planes and depth.
    LiteBitmap(LONG width, LONG height, USHORT bitsPerPel);
    ~LiteBitmap();

    // Replaces the bitmap by a new owned one; its contents are undefined until
    // copied into.
    void create(LONG width, LONG height, USHORT bitsPerPel);
    // Selects a bitmap made elsewhere, which stays its maker's.
    void SetBitmap(HBITMAP bitmap, LONG width, LONG height);
    // Selects a bitmap that from now on belongs to this object.
    void adoptBitmap(HBITMAP bitmap, LONG width, LONG height);
    // Deselects the bitmap and deletes it when owned.
    void releaseBitmap();
    // Exchanges bitmaps (with their sizes and ownership) with other, each selected into the
    // space it now belongs to: a picture changes hands without a copy.
    void swapBitmaps(LiteBitmap& other);

    // Copies into this bitmap from source, whose area starts at origin: the whole
    // bitmap, or only target (in this bitmap's coordinates).
    void BitBltGet(HPS source, POINTL origin, LONG rop);
    void BitBltGet(HPS source, POINTL origin, const RECTL& target, LONG rop);
    // Copies this bitmap, or only its part within source, into target at origin.
    void BitBltPut(HPS target, POINTL origin, LONG rop);
    void BitBltPut(HPS target, POINTL origin, const RECTL& source, LONG rop);

    HBITMAP hbm = 0;
    LONG width = 0;
    LONG height = 0;
    ULONG ownsBitmap = 0;

  private:
    void copy(HPS target, HPS source, const RECTL& targetRect, POINTL sourceOrigin, LONG rop,
              PCSZ procedure);
};
