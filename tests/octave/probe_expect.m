% probe_expect (actual, expected, what): fails with error() naming the check
% when actual and expected differ (isequal; texts exactly, letter for letter,
% an empty text matching any empty text). Shared by the probe's scripts.
function probe_expect (actual, expected, what)
  if (ischar (expected) && ischar (actual))
    same = (isempty (expected) && isempty (actual)) || strcmp (actual, expected);
  else
    same = isequal (actual, expected);
  end
  if (! same)
    error ('%s:\n  expected %s\n  got      %s', what, shown (expected), shown (actual));
  end
end

function text = shown (value)
  if (ischar (value))
    text = ['"' strrep(strrep(strrep(value(:)', '\', '\\'), "\n", '\n'), '"', '\"') '"'];
  elseif (isnumeric (value) || islogical (value))
    text = sprintf ('%s %s', class (value), mat2str (value));
  else
    text = strtrim (evalc ('disp (value)'));
  end
end
