# Our board test cartridges that share varnix_board_test.inc and the one
# layout varnix_board.cfg: each is a source and the ca65 definitions that
# pick its variant. BoardCartridgeTest.cpp runs them all; it skips when they
# were not built (no ca65/ld65).
set(board_rom_dir ${CMAKE_CURRENT_SOURCE_DIR}/cartridge/roms)
set(board_rom_out ${CMAKE_CURRENT_BINARY_DIR}/boards)
set(VARNIX_BOARD_CARTRIDGES "")

# varnix_board_cartridge(<image name> <source> [DEFINE...])
function(varnix_board_cartridge name source)
  set(rom ${board_rom_out}/${name}.nes)
  set(object ${board_rom_out}/${name}.o)
  set(defines "")
  foreach(define ${ARGN})
    list(APPEND defines -D ${define})
  endforeach()
  add_custom_command(
    OUTPUT ${rom}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${board_rom_out}
    COMMAND ${VARNIX_CA65} -I ${CMAKE_SOURCE_DIR}/demo -I ${board_rom_dir} ${defines}
            ${board_rom_dir}/${source} -o ${object}
    COMMAND ${VARNIX_LD65} -C ${board_rom_dir}/varnix_board.cfg -o ${rom} ${object}
    DEPENDS ${board_rom_dir}/${source} ${board_rom_dir}/varnix_board_test.inc ${board_rom_dir}/varnix_board.cfg
            ${CMAKE_SOURCE_DIR}/demo/varnix_cartridge.inc
    COMMENT "Assembling the board test cartridge ${name}")
  set(VARNIX_BOARD_CARTRIDGES ${VARNIX_BOARD_CARTRIDGES} ${rom} PARENT_SCOPE)
endfunction()

if(VARNIX_CA65 AND VARNIX_LD65)
  varnix_board_cartridge(varnix_mmc2 varnix_mmc2.s)
  varnix_board_cartridge(varnix_mmc4 varnix_mmc2.s MMC4)
  varnix_board_cartridge(varnix_cprom varnix_cprom.s)
  varnix_board_cartridge(varnix_irem78_holy_diver varnix_irem78.s HOLY_DIVER)
  varnix_board_cartridge(varnix_irem78_cosmo_carrier varnix_irem78.s)
  varnix_board_cartridge(varnix_unrom180 varnix_unrom180.s)
  varnix_board_cartridge(varnix_fme7 varnix_fme7.s)
  varnix_board_cartridge(varnix_namco163 varnix_namco163.s)
  varnix_board_cartridge(varnix_action53 varnix_action53.s)
  varnix_board_cartridge(varnix_nes_qj varnix_mmc3_boards.s QJ)
  varnix_board_cartridge(varnix_txsrom varnix_mmc3_boards.s TXSROM)
  varnix_board_cartridge(varnix_namco175 varnix_namco175.s)
  varnix_board_cartridge(varnix_namco340 varnix_namco175.s N340)
  varnix_board_cartridge(varnix_vrc1 varnix_vrc1.s)
  varnix_board_cartridge(varnix_g101 varnix_g101.s)
  varnix_board_cartridge(varnix_g101_major_league varnix_g101.s MAJOR_LEAGUE)
  varnix_board_cartridge(varnix_tc0190 varnix_tc0190.s)
  varnix_board_cartridge(varnix_h3001 varnix_h3001.s)
  varnix_board_cartridge(varnix_sunsoft3 varnix_sunsoft3.s)
  varnix_board_cartridge(varnix_ss88006 varnix_ss88006.s)
  varnix_board_cartridge(varnix_x1_005 varnix_taito_x1.s)
  varnix_board_cartridge(varnix_x1_005_207 varnix_taito_x1.s N207)
  varnix_board_cartridge(varnix_x1_017 varnix_taito_x1.s X1_017)
  varnix_board_cartridge(varnix_sunsoft4 varnix_sunsoft4.s)
  foreach(mapper 70 72 77 79 86 87 89 92 93 97 140 152 184)
    varnix_board_cartridge(varnix_latch_${mapper} varnix_latch_boards.s MAPPER=${mapper})
  endforeach()
  foreach(submapper 0 4 5 6 7)
    varnix_board_cartridge(varnix_latch_185_${submapper} varnix_latch_boards.s MAPPER=185 SUBMAPPER=${submapper})
  endforeach()
  foreach(mapper 71 232)
    foreach(submapper 0 1)
      varnix_board_cartridge(varnix_camerica_${mapper}_${submapper} varnix_camerica.s MAPPER=${mapper}
                             SUBMAPPER=${submapper})
    endforeach()
  endforeach()
  # The VRC2/VRC4 boards by the address lines they feed the chip's register
  # lines 0 and 1 (A0 = 1, A1 = 2, A2 = 4, ...).
  foreach(board "vrc4a 21 1 2 4 VRC4" "vrc4c 21 2 64 128 VRC4" "vrc2a 22 0 2 1 VRC2A" "vrc4f 23 1 1 2 VRC4"
                "vrc4e 23 2 4 8 VRC4" "vrc2b 23 3 1 2 VRC2" "vrc4b 25 1 2 1 VRC4" "vrc4d 25 2 8 4 VRC4"
                "vrc2c 25 3 2 1 VRC2")
    separate_arguments(fields UNIX_COMMAND "${board}")
    list(GET fields 0 chip)
    list(GET fields 1 mapper)
    list(GET fields 2 submapper)
    list(GET fields 3 line0)
    list(GET fields 4 line1)
    list(GET fields 5 kind)
    varnix_board_cartridge(varnix_${chip} varnix_vrc2_vrc4.s MAPPER=${mapper} SUBMAPPER=${submapper}
                           LINE0=${line0} LINE1=${line1} ${kind})
  endforeach()

  add_custom_target(varnix_board_cartridges ALL DEPENDS ${VARNIX_BOARD_CARTRIDGES})
  add_dependencies(varnix_tests varnix_board_cartridges)
  target_compile_definitions(varnix_tests PRIVATE VARNIX_BOARD_CARTRIDGES="${board_rom_out}")
else()
  target_compile_definitions(varnix_tests PRIVATE VARNIX_BOARD_CARTRIDGES="")
endif()
