# The console's host side, compiled into the editor's library (libzarni.so):
# the console core (vellcon), the class tests both modules share, and the
# console window with the script runner (ConVisual).
set(VELL_CONSOLE_HOST_SOURCES
  ${CMAKE_SOURCE_DIR}/console/vellcon.h
  ${CMAKE_SOURCE_DIR}/console/vellcon.cpp
  ${CMAKE_SOURCE_DIR}/console/vellcon_shared.cpp
  ${CMAKE_SOURCE_DIR}/console/ConVisual.h
  ${CMAKE_SOURCE_DIR}/console/ConVisual.cpp)
