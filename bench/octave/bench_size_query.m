% bench_size_query (calls, rounds): the prompt-style size query of each Octave
% build, called CALLS times in a loop (default 20000) from octave-cli, beside
% the same loop calling the minimal MEX file kestovar_bench_minimal, which
% takes the same arguments and only returns a 38-entry vector: the runtime's
% own cost of such a call. The loops of all plug-ins are interleaved, ROUNDS
% times (default 7); for each the fastest round counts. Prints the time per
% call and the ratio to the minimal MEX file, for the call with the block's
% one dialog parameter (goal 1.10) and for the call with four arguments only.
% The latter is the error path: the size method refuses the parameter count
% and the entry warns with its identifier kestovar:sizeQueryError; it is
% measured without a goal, with that warning silenced by its identifier so
% that the benchmark prints none (the state is restored at the end).
function bench_size_query (calls, rounds)
  if (nargin < 1)
    calls = 20000;
  end
  if (nargin < 2)
    rounds = 7;
  end
  goal = 1.10;
  names = {'kestovar_sfun_ccp_sec_req_cal', 'kestovar_sfun_ccp_sec_req_daq', ...
           'kestovar_sfun_ccp_sec_rep_cal', 'kestovar_sfun_ccp_sec_rep_daq', ...
           'kestovar_bench_minimal'};
  warning_id = 'kestovar:sizeQueryError';
  % Each form: what it calls, how it is timed, and its goal (none: the error path).
  forms = {'v = plugin([], [], [], 0, 1)', @time_with_parameter, goal; ...
           'v = plugin([], [], [], 0)  (the size method''s error: the entry''s warning, silenced)', ...
           @time_four_arguments, []};

  % Each plug-in is called once first, so that loading it is not timed, and
  % its answer is checked, so that a failing call is not timed either.
  for k = 1:numel (names)
    v = feval (names{k}, [], [], [], 0, 1);
    if (! isequal (size (v), [38 1]))
      error ('%s: the size query gave a %dx%d array', names{k}, rows (v), columns (v));
    end
  end
  % The four-argument call of each deliverable takes the warning path (seen
  % with the warning on, its output captured; then silenced for the timing).
  for k = 1:numel (names) - 1
    lastwarn ('');
    evalc (sprintf ('%s ([], [], [], 0);', names{k}));
    [~, id] = lastwarn ();
    if (! strcmp (id, warning_id))
      error ('%s: the call with four arguments did not warn with %s', names{k}, warning_id);
    end
  end
  saved = warning ('query', warning_id);
  warning ('off', warning_id);
  unwind_protect
    run_forms (names, forms, calls, rounds);
  unwind_protect_cleanup
    warning (saved.state, warning_id);
  end_unwind_protect
end

function run_forms (names, forms, calls, rounds)
  minimal = numel (names);

  printf ('Prompt-style size query under Octave %s: %d calls per loop, fastest of %d rounds\n', ...
          OCTAVE_VERSION, calls, rounds);
  printf ('the loop itself (no call): %.3f us per iteration\n', 1e6 * time_empty_loop (calls));
  for f = 1:rows (forms)
    goal = forms{f, 3};
    times = inf (1, numel (names));
    for r = 1:rounds
      for k = 1:numel (names)
        times(k) = min (times(k), forms{f, 2} (str2func (names{k}), calls));
      end
    end
    printf ('\n%s\n', forms{f, 1});
    printf ('%-32s %12s %8s  %s\n', 'plug-in', 'us per call', 'ratio', 'goal');
    for k = 1:numel (names)
      ratio = times(k) / times(minimal);
      if (k == minimal)
        verdict = '(limit)';
      elseif (isempty (goal))
        verdict = '(error path, no goal)';
      elseif (ratio <= goal)
        verdict = sprintf ('<= %.2f met', goal);
      else
        verdict = sprintf ('<= %.2f MISSED', goal);
      end
      printf ('%-32s %12.3f %8.3f  %s\n', names{k}, 1e6 * times(k), ratio, verdict);
    end
  end
end

% Seconds per call of plugin([], [], [], 0, 1), over `calls` calls.
function t = time_with_parameter (plugin, calls)
  tic;
  for i = 1:calls
    v = plugin ([], [], [], 0, 1);
  end
  t = toc / calls;
end

% Seconds per call of plugin([], [], [], 0), over `calls` calls.
function t = time_four_arguments (plugin, calls)
  tic;
  for i = 1:calls
    v = plugin ([], [], [], 0);
  end
  t = toc / calls;
end

function t = time_empty_loop (calls)
  tic;
  for i = 1:calls
  end
  t = toc / calls;
end
