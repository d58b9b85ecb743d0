# The seven programs of the suite, each name with its folder: the one list of
# them that the build, the tests, the launcher, the installation and the code
# (through common/program_names.h, made from it) take.
set(MERIDOT_PROGRAM_FOLDERS MERIDOT menu SAISIE entry SKIMBLE3 viewer BRISKEL1 correct OGMEN2 extend
                            VOLTRIX2 analysis LECTURE lecture)

# meridot_program_names_header(FOLDER): makes FOLDER/common/program_names.h,
# the names of the program files for the code, from the list above.
function(meridot_program_names_header folder)
  set(names "")
  set(count 0)
  list(LENGTH MERIDOT_PROGRAM_FOLDERS pair_items)
  math(EXPR last_pair "${pair_items} - 2")
  foreach(k RANGE 0 ${last_pair} 2)
    list(GET MERIDOT_PROGRAM_FOLDERS ${k} program_name)
    string(APPEND names "\"${program_name}.EXE\", ")
    math(EXPR count "${count} + 1")
  endforeach()
  string(REGEX REPLACE ", $" "" MERIDOT_PROGRAM_FILE_NAMES "${names}")
  set(MERIDOT_PROGRAM_COUNT ${count})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program_names.h.in ${folder}/common/program_names.h @ONLY)
endfunction()
