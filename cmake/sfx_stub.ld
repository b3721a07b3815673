/* The stub's layout: ld's default script for i386 PE, cut down to the
   sections this program has (no C run-time library: no constructor lists,
   no thread-local data, no debug sections: it is linked stripped), with
   four changes: the resource section comes last, two pairs of sections
   are merged, and the zero-filled variables (.bss) follow the imports and
   initialised variables in memory.

   mksfx writes the resource section anew for each self-extractor (the
   execution level, an icon, version information), so the section must be
   free to grow: as the last section of the image nothing follows it in the
   file or in memory, and the builder moves no other section.  The
   archive's own section goes after it.

   Every section's bytes in the file end on a 512-byte boundary, so a
   section costs 256 bytes of padding on average and the headers grow by
   one table entry: the constants (.rdata) share the code's section and
   the program's initialised variables (.data) share the import section,
   which leaves four sections with bytes in the file.  Each pair has the same access: code and
   constants are read and executed, never written; imports and variables
   are read and written, never executed.  So no byte becomes writable and
   executable, NX_COMPAT still holds, and the relocations cover every
   section as before.

   The zero-filled variables have no bytes in the file, but their section
   still costs a table entry, and with ld's 128-byte DOS program the
   headers then take two file alignment units.  So they come right after
   the initialised variables, and cmake/pe_compact.py, run after the link,
   folds them into that section as its tail beyond the bytes in the file
   (the loader fills it with zeroes), the same access again, and moves the
   PE headers up to just after the DOS header: with the entry mksfx adds
   for the archive the headers then fill exactly one unit.  */
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .eh_frame BLOCK(__section_alignment__) :
  {
    KEEP(*(.eh_frame*))
  }
  /DISCARD/ :
  {
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }
  /* The import directory, address table and names, as ld's own script
     orders them, then the initialised variables.  ld points the import
     directory at the start of the section named .idata (and gives the
     whole section as its size, which the loader does not use: it stops at
     the zero entry), so the name stays and the imports come first.  */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* These zeroes mark the end of the import list.  */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    *(.data)
    *(.data2)
    *(SORT(.data$*))
  }
  /* Folded into .idata after the link: nothing may come between.  */
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
}
