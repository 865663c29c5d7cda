#pragma once

// The start-up banner: a title line, an author line and an empty line on standard output.
void printBanner();
