% GetMatlabVersion in Octave's MEX runtime: the generated
% kestovar_matlab_version.m reached through mexCallMATLAB; a counting stand-in
% placed first on the path shows that a loaded probe asks once and keeps the
% answer, asks again while the answer is negative or the call failed (ended
% by the error, or trapped), and starts over when it is cleared and loaded
% again. The cache belongs to the loaded file: `clear kestovar_probe` drops
% it, and the probe's model with it (a function handle to the probe would
% keep the file loaded, so the probe is called by name here).
function test_probe_version ()
  global kestovar_version_calls kestovar_version_answer
  fixtures = fullfile (fileparts (mfilename ('fullpath')), 'fixtures');
  generated = which ('kestovar_matlab_version');
  probe_expect (isempty (strfind (generated, 'fixtures')) && ! isempty (generated), true, 'the generated function is on the path');
  expected = kestovar_matlab_version ();
  probe_expect (isa (expected, 'double') && isscalar (expected) && expected >= 0, true, 'the generated function''s answer');

  % The generated function, asked through the runtime.
  clear kestovar_probe
  kestovar_probe('block', 'a');
  probe_expect (kestovar_probe('matlab_version'), expected, 'version from the generated function');

  % A counting stand-in first on the path: the loaded probe does not ask again.
  addpath (fixtures);
  probe_expect (strncmp (which ('kestovar_matlab_version'), fixtures, numel (fixtures)), true, 'stand-in first on the path');
  kestovar_version_calls = 0;
  kestovar_version_answer = 2.5;
  probe_expect ([kestovar_probe('matlab_version'), kestovar_version_calls], [expected 0], 'cached: the stand-in is not asked');

  % Cleared and loaded again: the model is gone, the stand-in asked once.
  clear kestovar_probe
  probe_expect (kestovar_probe('registry').present, false, 'a fresh model after clear');
  try
    kestovar_probe('address', 'a');
    error ('the block survived clear');
  catch err
    probe_expect (err.message, "kestovar_probe: address: no block 'a'", 'blocks dropped by clear');
  end
  for k = 1:5
    probe_expect ([kestovar_probe('matlab_version'), kestovar_version_calls], [2.5 1], sprintf ('asked once, call %d', k));
  end
  kestovar_version_answer = 3.5;
  probe_expect ([kestovar_probe('matlab_version'), kestovar_version_calls], [2.5 1], 'a cached answer is never refreshed');

  % A negative answer is asked for again; the first non-negative one stays.
  clear kestovar_probe
  kestovar_version_calls = 0;
  kestovar_version_answer = -4;
  probe_expect ([kestovar_probe('matlab_version'), kestovar_probe('matlab_version'), kestovar_version_calls], [-4 -4 2], 'negative answers asked again');
  kestovar_version_answer = 0;
  probe_expect ([kestovar_probe('matlab_version'), kestovar_probe('matlab_version'), kestovar_version_calls], [0 0 3], 'zero is kept');

  % A failing function: untrapped it ends the call with its error; trapped
  % the call fails and gives -1; either way the next call asks again.
  clear kestovar_probe
  kestovar_version_calls = 0;
  kestovar_version_answer = 'no version here';
  try
    kestovar_probe('matlab_version');
    error ('the failing function did not end the call');
  catch err
    probe_expect (err.message, 'no version here', 'the function''s error ends the call');
  end
  [version, message] = kestovar_probe('matlab_version', 'trap');
  probe_expect ({version, message, kestovar_version_calls}, {-1, '', 2}, 'trapped failure');
  kestovar_version_answer = 6;
  probe_expect ([kestovar_probe('matlab_version'), kestovar_probe('matlab_version'), kestovar_version_calls], [6 6 3], 'asked again after failing calls');

  % An answer without a number in it is no version: the call fails quietly
  % (Octave's mxGetScalar would end the call on it) and is made again.
  clear kestovar_probe
  kestovar_version_calls = 0;
  answers = {[], zeros(1, 0), {7}, struct('version', 7), @sin};
  for k = 1:numel (answers)
    kestovar_version_answer = answers{k};
    [version, message] = kestovar_probe('matlab_version');
    probe_expect ({version, message, kestovar_version_calls}, {-1, '', k}, ...
                  sprintf ('answer of class %s, %s', class (answers{k}), mat2str (size (answers{k}))));
  end
  kestovar_version_answer = int8 (3);
  probe_expect ([kestovar_probe('matlab_version'), kestovar_probe('matlab_version'), kestovar_version_calls], ...
                [3 3 numel(answers) + 1], 'an integer answer is a number');

  % A sparse answer gives its first element as the full answer would: the
  % element in row 1, column 1, also when the first stored one is elsewhere.
  clear kestovar_probe
  kestovar_version_calls = 0;
  kestovar_version_answer = sparse ([-4 -2]);
  probe_expect ([kestovar_probe('matlab_version'), kestovar_probe('matlab_version'), kestovar_version_calls], [-4 -4 2], 'sparse answer with row 1, column 1 stored');
  kestovar_version_answer = sparse ([0; -6]);
  probe_expect ([kestovar_probe('matlab_version'), kestovar_probe('matlab_version'), kestovar_version_calls], [0 0 3], 'sparse answer storing only row 2: 0, kept');

  % No function on the path at all.
  clear kestovar_probe
  calls = kestovar_version_calls;
  generated_dir = fileparts (generated);
  rmpath (fixtures);
  rmpath (generated_dir);
  probe_expect (exist ('kestovar_matlab_version'), 0, 'no version function on the path');
  probe_expect (kestovar_probe('matlab_version', 'trap'), -1, 'trapped: no function');
  try
    kestovar_probe('matlab_version');
    error ('a missing function did not end the call');
  catch err
    probe_expect (isempty (strfind (err.message, 'kestovar_matlab_version')), false, 'untrapped: no function');
  end
  addpath (generated_dir);
  probe_expect (kestovar_probe('matlab_version'), expected, 'the generated function once more');
  probe_expect (kestovar_version_calls, calls, 'the stand-in was not asked');

  probe_released ('version');
  printf ('GetMatlabVersion through mexCallMATLAB, cached per loaded file: as expected\n');
end
