/* The board image: loaded by the monitor at @IMAGE_BASE@ and entered at main. Code first
 * (main at the very start, so the raw .bin can be entered at its load address: .text.main
 * when unoptimised, .text.startup.main otherwise), then
 * constants, then initialised and zero-filled data on pages of their own. The image must
 * end below @IMAGE_LIMIT@, where the first preloaded sound lies.
 * The build configures this script with IMAGE_BASE and IMAGE_LIMIT of the board's memory
 * map (board/core/memory_map.h, read by board/core/memory_map.cmake).
 * Every section lies in the region IMAGE, so an image that does not fit is refused by the
 * linker saying by how many bytes ("region `IMAGE' overflowed by N bytes"). */
ENTRY(main)

MEMORY
{
    IMAGE (rwx) : ORIGIN = @IMAGE_BASE@, LENGTH = @IMAGE_LIMIT@ - @IMAGE_BASE@
}

SECTIONS
{
    . = @IMAGE_BASE@;
    _image_start = .;

    .text : {
        KEEP(*(.text.startup.main))
        KEEP(*(.text.main))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } > IMAGE
    .rodata : { *(.rodata .rodata.*) } > IMAGE
    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > IMAGE
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > IMAGE
    .init_array : {
        _init_array_start = .;
        KEEP(*(.init_array .init_array.*))
        _init_array_end = .;
    } > IMAGE

    /* The sections' own alignment: in a region, a bare ". = ALIGN()" between them moves nothing. */
    .data : ALIGN(1024) { *(.data .data.*) } > IMAGE

    .bss (NOLOAD) : ALIGN(1024) {
        _bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        _bss_end = .;
    } > IMAGE
    _image_end = .;

    ASSERT(_init_array_end == _init_array_start, "the firmware has static constructors, which nothing runs on the board")
    ASSERT(_image_end <= @IMAGE_LIMIT@, "the image passes @IMAGE_LIMIT@, where the first preloaded sound lies")

    /DISCARD/ : { *(.comment) *(.note*) }
}
