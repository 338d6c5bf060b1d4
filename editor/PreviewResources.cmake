# The previewer's glyph atlas, compiled into the editor as a Qt resource
# (":/glyphs/ff7glyphs.png"). The atlas is committed; the program that drew it
# is kept as an optional target:
#   cmake --build <dir> --target glyphgen
#   <dir>/bin/glyphgen editor/glyphs/ff7glyphs.png
qt_add_resources(velleditor vell_preview_glyphs
  PREFIX "/glyphs"
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/glyphs
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/glyphs/ff7glyphs.png)

add_executable(glyphgen EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/glyphs/glyphgen.cpp)
target_link_libraries(glyphgen PRIVATE Qt6::Gui)
