# The sources of libQuenlar, listed once for every build that compiles them:
# the top CMakeLists.txt (the Linux build and its sanitizer builds, the
# ThreadSanitizer build, the self-contained natives, the Windows DLL) and the
# fuzz build (fuzz/CMakeLists.txt). Paths are absolute, so that either may
# include this file.
get_filename_component(quenlar_inspection_dir "${CMAKE_CURRENT_LIST_DIR}/../inspection" ABSOLUTE)

# Everything behind the C boundary, the platform's own files among them:
# NAME_windows.cpp on Windows, NAME_posix.cpp elsewhere (`platform` is windows
# or posix). Into `out`.
function(quenlar_stage_sources out platform)
  set(names
    disc_locator.cpp
    failure_log.cpp
    failure_log_${platform}.cpp
    file_replace.cpp
    file_replace_${platform}.cpp
    findcircles.cpp
    getscore.cpp
    getstruct1.cpp
    hough_gradient.cpp
    image_write.cpp
    jpeg_decode.cpp
    load_photograph.cpp
    number_text.cpp
    observer.cpp
    paired_inspection.cpp
    png_decode.cpp)
  list(TRANSFORM names PREPEND "${quenlar_inspection_dir}/")
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The C boundary: the five exports.
set(QUENLAR_EXPORT_SOURCES "${quenlar_inspection_dir}/exports.cpp")
# Built in wherever the library carries an OpenCV of its own, which it
# silences as it loads (the self-contained natives, the Windows DLL, the fuzz
# targets, whose output stays the fuzzer's).
set(QUENLAR_OWN_OPENCV_SOURCES "${quenlar_inspection_dir}/own_opencv_quiet.cpp")
# The Windows DLL's entry point and export list.
set(QUENLAR_WINDOWS_SOURCES "${quenlar_inspection_dir}/dll_main.cpp" "${quenlar_inspection_dir}/quenlar.def")
# The folders the tree's programs include from: the shipped headers and the
# one in-tree header of the stages they may call.
set(QUENLAR_INCLUDE_DIRS "${quenlar_inspection_dir}/../include" "${quenlar_inspection_dir}/in_tree")
