// The default network file, included byte for byte into read-only data,
// followed by its size as a 32-bit value. The build passes the file's path
// as the string MARVOLT_EMBEDDED_NETWORK.
//
// ELF (Linux) and PE/COFF (Windows) name the read-only section differently,
// and only ELF records a symbol's type and size. WebAssembly objects give
// each data symbol a section of its own and need its size, so the end
// label there is an assembler-local one rather than a symbol.

#if defined(__wasm__)
#define READ_ONLY_DATA .section .rodata.marvolt_embedded_network_data, "", @
#define SIZE_SECTION .section .rodata.marvolt_embedded_network_size, "", @
#define OBJECT_SYMBOL(symbol, bytes) .size symbol, bytes
#define NETWORK_END .Lmarvolt_embedded_network_end
#elif defined(__ELF__)
#define READ_ONLY_DATA .section .rodata
#define OBJECT_SYMBOL(symbol, bytes) .type symbol, %object; .size symbol, bytes
#else
#define READ_ONLY_DATA .section .rdata, "dr"
#define OBJECT_SYMBOL(symbol, bytes)
#endif
#if !defined(__wasm__)
#define SIZE_SECTION
#define NETWORK_END marvolt_embedded_network_end
#endif

        READ_ONLY_DATA
        .balign 64
        .globl marvolt_embedded_network_data
marvolt_embedded_network_data:
        .incbin MARVOLT_EMBEDDED_NETWORK
NETWORK_END:
        OBJECT_SYMBOL(marvolt_embedded_network_data, NETWORK_END - marvolt_embedded_network_data)

        SIZE_SECTION
        .balign 4
        .globl marvolt_embedded_network_size
marvolt_embedded_network_size:
        .long NETWORK_END - marvolt_embedded_network_data
        OBJECT_SYMBOL(marvolt_embedded_network_size, 4)

#if defined(__ELF__)
        .section .note.GNU-stack, "", %progbits
#endif
