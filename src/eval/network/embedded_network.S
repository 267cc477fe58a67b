// The default network file, included byte for byte into read-only data,
// followed by its size as a 32-bit value. The build passes the file's path
// as the string MARVOLT_EMBEDDED_NETWORK.

        .section .rodata
        .balign 64
        .globl marvolt_embedded_network_data
        .type marvolt_embedded_network_data, @object
marvolt_embedded_network_data:
        .incbin MARVOLT_EMBEDDED_NETWORK
marvolt_embedded_network_end:
        .size marvolt_embedded_network_data, marvolt_embedded_network_end - marvolt_embedded_network_data

        .balign 4
        .globl marvolt_embedded_network_size
        .type marvolt_embedded_network_size, @object
marvolt_embedded_network_size:
        .long marvolt_embedded_network_end - marvolt_embedded_network_data
        .size marvolt_embedded_network_size, 4

        .section .note.GNU-stack, "", @progbits
