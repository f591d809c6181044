cmake_minimum_required(VERSION 3.25)
# Checks what the layers may include beyond each other: the byte-exact writers and the file
# layers are plain C++ (no Qt, no FFmpeg), and the project model stays free of FFmpeg.
# Run as: cmake -DSRC=<src folder> -P PlainLayers.cmake
set(ffmpeg "#include[ \t]*<(libavcodec|libavformat|libavutil|libswscale|libswresample)/")
set(qt "#include[ \t]*<Q")

function(check_folder folder pattern what)
  file(GLOB files ${SRC}/${folder}/*.h ${SRC}/${folder}/*.cpp)
  foreach(f IN LISTS files)
    get_filename_component(name ${f} NAME_WE)
    cmake_parse_arguments(C "" "" "ONLY;EXCEPT" ${ARGN})
    if((C_ONLY AND NOT name IN_LIST C_ONLY) OR name IN_LIST C_EXCEPT)
      continue()
    endif()
    file(STRINGS ${f} hits REGEX "${pattern}")
    if(hits)
      list(GET hits 0 first)
      message(SEND_ERROR "${folder}/${name}: ${what}: ${first}")
    endif()
  endforeach()
endfunction()

foreach(folder base io mux authoring subtitles)
  check_folder(${folder} "${ffmpeg}" "includes FFmpeg")
  # The text raster draws with Qt's font engine; the rest of the subtitles are plain C++.
  check_folder(${folder} "${qt}" "includes Qt" EXCEPT TextRaster)
endforeach()
# The pulldown flag writer works on the coded stream alone.
check_folder(engine "${ffmpeg}|${qt}" "includes FFmpeg or Qt" ONLY Pulldown)
check_folder(model "${ffmpeg}" "includes FFmpeg")
