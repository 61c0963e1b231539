# Makes the sample film's clips with tools/make_sample_clips.sh once per
# version of that script, keeping them under the script's hash in a folder the
# checkout's build trees share, and copies them beside the player. Encoding
# them is the slow part of a first build; every later build, also of another
# build tree (the sanitized ones), finds them made and copies only what changed.
#   cmake -DSOURCE_DIR=<source> -DCACHE_DIR=<folder> -DVIDEO_DIR=<bin/data/videos> -P SampleClips.cmake
set(script "${SOURCE_DIR}/tools/make_sample_clips.sh")
file(SHA256 "${script}" hash)
string(SUBSTRING "${hash}" 0 16 key)
set(made "${CACHE_DIR}/${key}")
if(NOT EXISTS "${made}/complete")
  # Made aside and renamed when whole, so a build stopped halfway leaves
  # nothing that looks finished. Each build makes its own: two build trees
  # building at once both draw the clips, the same bytes, and the first
  # rename wins.
  string(RANDOM LENGTH 12 token)
  set(staging "${CACHE_DIR}/${key}.making-${token}")
  file(REMOVE_RECURSE "${staging}")
  message(STATUS "Making the sample film's clips (once per version of tools/make_sample_clips.sh)")
  execute_process(COMMAND bash "${script}" "${staging}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${staging}")
    message(FATAL_ERROR "tools/make_sample_clips.sh failed: ${result}")
  endif()
  file(TOUCH "${staging}/complete")
  # A rename onto the folder another build has already put there fails and
  # leaves it as it is.
  file(RENAME "${staging}" "${made}" RESULT renamed)
  file(REMOVE_RECURSE "${staging}")
  if(NOT EXISTS "${made}/complete")
    message(FATAL_ERROR "the sample film's clips could not be kept in ${made}")
  endif()
endif()
# Copying keeps the files' times, and skips those already there with the same time.
file(COPY "${made}/" DESTINATION "${VIDEO_DIR}" PATTERN complete EXCLUDE)
