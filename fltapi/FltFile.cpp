#include <fltapi/FltFile>

#include <cstdio>

namespace fltapi {

namespace {
// Current (16.2) size of each record kind; opcodes without a class are 4.
uint32_t defaultSizeOf(int opcode)
{
    switch (opcode)
    {
    case 1: return 324;   case 2: return 44;    case 3: return 40;    case 4: return 28;
    case 5: return 80;    case 7: return 24;    case 8: return 28;    case 9: return 40;
    case 10: return 4;    case 11: return 4;    case 14: return 384;  case 19: return 4;
    case 20: return 4;    case 21: return 24;   case 22: return 24;   case 23: return 4;
    case 31: return 8;    case 32: return 4228; case 33: return 8;    case 49: return 68;
    case 50: return 16;   case 52: return 16;   case 53: return 24;   case 55: return 48;
    case 60: return 8;    case 61: return 8;    case 62: return 8;    case 63: return 216;
    case 64: return 216;  case 66: return 11780; case 67: return 8;   case 68: return 40;
    case 69: return 56;   case 70: return 64;   case 71: return 48;   case 72: return 8;
    case 73: return 80;   case 74: return 56;   case 76: return 64;   case 78: return 56;
    case 79: return 48;   case 80: return 48;   case 81: return 96;   case 82: return 152;
    case 83: return 4008; case 84: return 84;   case 85: return 12;   case 86: return 16;
    case 87: return 12;   case 88: return 176;  case 89: return 12;   case 90: return 32;
    case 91: return 88;   case 92: return 632;  case 93: return 32;   case 94: return 68;
    case 95: return 320;  case 96: return 32;   case 97: return 12;   case 98: return 280;
    case 100: return 24;  case 101: return 64;  case 102: return 240; case 105: return 16;
    case 106: return 24;  case 107: return 80;  case 108: return 32;  case 109: return 32;
    case 111: return 156; case 112: return 168; case 113: return 84;  case 114: return 20;
    case 115: return 80;  case 116: return 32;  case 119: return 8;   case 122: return 8;
    case 123: return 4;   case 126: return 32;  case 127: return 168; case 128: return 412;
    case 129: return 1352; case 130: return 28; case 131: return 24;  case 132: return 12;
    case 133: return 1036;
    default: return 4;
    }
}
} // namespace

uint32_t FltFile::getDefaultSize(int opcode) { return defaultSizeOf(opcode); }

void FltFile::printDefaultSizes()
{
    std::printf("opcode\tsize\n");
    for (int opcode = 1; opcode <= 133; ++opcode) std::printf("%d\t%u\n", opcode, defaultSizeOf(opcode));
    std::fflush(stdout);
}

} // namespace fltapi
