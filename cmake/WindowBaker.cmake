# quivex_bake_window_assets(<target> <regular.ttf> <bold.ttf> <background.png>):
# runs the window baker (src/ui/baker) at build time and embeds the atlas it
# makes in <target> as bakedAtlasData. The baker runs on the
# build host: a cross build builds it as a host project of its own.
function(quivex_bake_window_assets target regular bold background)
  set(baker_source "${PROJECT_SOURCE_DIR}/src/ui/baker")
  if(CMAKE_CROSSCOMPILING)
    include(ExternalProject)
    set(baker_dir "${CMAKE_CURRENT_BINARY_DIR}/window-baker-host")
    set(baker "${baker_dir}/quivex-window-baker")
    # Host compilers: the cross toolchain stays out of this project.
    ExternalProject_Add(window_baker_host
      SOURCE_DIR "${baker_source}"
      BINARY_DIR "${baker_dir}"
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=c++
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS "${baker}")
    # The target orders the build; the file makes a rebuilt baker bake again.
    set(baker_dependency window_baker_host "${baker}")
  else()
    add_subdirectory("${baker_source}" "${CMAKE_CURRENT_BINARY_DIR}/window-baker")
    set(baker "$<TARGET_FILE:quivex-window-baker>")
    set(baker_dependency quivex-window-baker)
  endif()
  set(atlas "${CMAKE_CURRENT_BINARY_DIR}/baked/window-atlas.bin")
  add_custom_command(
    OUTPUT "${atlas}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/baked"
    COMMAND "${baker}" "${regular}" "${bold}" "${background}" "${atlas}"
    DEPENDS ${baker_dependency} "${regular}" "${bold}" "${background}"
    VERBATIM)
  quivex_embed(${target} bakedAtlasData "${atlas}")
endfunction()
